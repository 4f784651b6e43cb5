#pragma once
// The launchd stand-in. A client that finds no listener on a mach service's socket asks it to
// start the registered, approved daemon that offers the service: it binds the service socket,
// hands the listening socket to the daemon as descriptor 3 (environment NV_LAUNCHD_LISTEN_FD)
// and spawns the program by its path with the property list's argument vector, in a session of
// its own (the client reaps it when it ends). The client's connection waits in the socket's
// backlog until the daemon accepts it. Starts are serialised across processes by
// $NIMBREVAXON_HOME/run/launchd.lock; the daemon's pid is kept in run/<label>.pid.

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/daemon/service_management.h"

namespace nv::platform::launchd {

// True when the service has a listener afterwards (it had one, or its daemon was started).
bool startServiceOnDemand(const std::string& machService);

// Stops the daemon's running process, if any, and removes its service sockets, so that the next
// client starts a fresh one. The pid is only signalled while it still runs the daemon's program.
void stopDaemon(const daemon::DaemonDefinition& definition);

// In the daemon: the listening socket the stand-in handed over, or -1 when started otherwise.
int takeListenSocket();

// The pid of the daemon's process while it runs (control surface for tests).
std::optional<pid_t> runningDaemonPid(const daemon::DaemonDefinition& definition);

}  // namespace nv::platform::launchd
