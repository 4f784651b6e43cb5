#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/geometry.h"

namespace nv::app {

// What the program's core needs of its windows. The windows live in a module of their own
// (libnimbrevaxon-gui.so beside the executable) that returns its implementation; until it is
// loaded, or when it cannot be, guiLayer() is a null object that goes without (no application,
// no status items, no panel showing, no screens).
class GuiLayer {
 public:
  virtual ~GuiLayer() = default;
  // Builds the widget application with its presenters and filters, and installs the windows'
  // content factories. argc must outlive the application.
  virtual void buildApplication(int& argc, char** argv) = 0;
  // Ends the widget application at the program's end.
  virtual void destroyApplication() = 0;
  // Fonts, palette, style and the toolkit's translations; false, doing nothing, without the
  // widget application.
  virtual bool installLook() = 0;
  // On the loader's thread, before the application is built: readies what building it would
  // otherwise do on the main loop (the plug-in of the window system named, as QT_QPA_PLATFORM
  // names it, loaded), so that input waits less for it.
  virtual void prepareOffMainThread(const std::string& windowSystem) { (void)windowSystem; }
  virtual void showNotification(const std::string& symbol) = 0;
  virtual void setMicItemVisible(bool visible) = 0;
  virtual void createStatusItems() = 0;
  virtual bool settingsPanelShowing() = 0;
  virtual void hideSettingsPanel() = 0;
  // Members of the settings window's hook tables nobody set (reported at start).
  virtual std::vector<std::string> missingSettingsWindowHooks() = 0;
  // The screens as the window system sees them, and its pointer (nullopt: the event stream's).
  virtual std::optional<platform::events::Rect> screenContainingPoint(platform::events::Point p) = 0;
  virtual std::optional<platform::events::Point> mouseLocation() = 0;
};

// The windows' layer once installed, else the null object.
GuiLayer& guiLayer();
bool guiLayerInstalled();
// Main thread; nullptr puts the null object back.
void setGuiLayer(GuiLayer* layer);

// The module's entry point, by this name: it returns the windows' layer (never destroyed).
using GuiLayerEntry = GuiLayer* (*)();
inline constexpr const char* kGuiLayerEntryName = "nimbrevaxon_gui_layer";

// The module's second entry point, by this name: the windows' icon decoder, served on in and
// answered on out until in ends; it returns the exit status. The program runs it when started with
// kIconDecoderArgument alone.
using IconDecoderEntry = int (*)(int in, int out);
inline constexpr const char* kIconDecoderEntryName = "nimbrevaxon_decode_icons";
inline constexpr const char* kIconDecoderArgument = "--decode-icons";

// The module beside the executable (only there, never on a search path).
std::filesystem::path guiModulePath(std::string& error);

// Whether path can be mapped as a shared object of this machine without touching a byte beyond
// its end: a regular file (a FIFO or a device would block or never end) with an ELF header of
// this machine's kind and program headers and loadable segments inside the file's size (a
// truncated file would otherwise end the program with SIGBUS when the loader reaches the
// missing pages), and no longer than the last bytes its headers point at (its section headers,
// its sections), which is how large a linker makes it: bytes nothing points at would be read for
// nothing. False with the reason. Reads the headers only; never blocks on the file.
bool checkSharedObjectFile(const std::filesystem::path& path, std::string& error);
// The same for the file open at fd, path naming it in the reason.
bool checkSharedObject(int fd, const std::filesystem::path& path, std::string& error);

// The digest the build records beside the module: "<module>.sha256", the SHA-256 of its bytes
// as sha256sum writes it (64 hexadecimal digits, then the file's name).
std::filesystem::path moduleDigestPath(const std::filesystem::path& module);

// Whether path holds the bytes the build recorded in its digest: damage inside the file (bytes
// changed or zeroed) that its headers do not show would otherwise crash the dynamic loader. False
// with the reason: no digest, a digest that is not one, or bytes that do not match. Reads the
// whole file (a regular file, checked before), and no more than its size when it began.
bool checkModuleDigest(const std::filesystem::path& path, std::string& error);
// The same for the bytes of the file open at fd (read from its start), the digest beside path.
bool checkDigest(int fd, const std::filesystem::path& path, std::string& error);

// The module at path checked as above and read once into memory that nobody can change any more
// (sealed), its digest taken of the bytes as they are copied: a descriptor of the checked bytes,
// or -1 with the reason. A file longer than its headers say is refused before any of it is read.
// The copy keeps the bytes up to the end of the last segment (what follows, the loader never
// reads), then the section headers and their names; the sections left behind (symbols, debugging
// information) are marked as holding nothing, so the copy is a whole file to any reader. Loading
// through it loads what was checked, whatever becomes of the file at path meanwhile. Where the
// system gives no such memory, the descriptor is the file's own (a file put in the path's place
// afterwards still does not count; one rewritten in place does).
int openCheckedModule(const std::filesystem::path& path, std::string& error);

// Checks and opens the module and finds its entry point. Any thread; it may take long (the
// module's and the widget libraries' constructors run here). nullptr, with the reason, when it
// cannot be opened.
GuiLayerEntry openGuiModule(std::string& error);
// The same for the module at path: the bytes openCheckedModule checked are what is loaded.
GuiLayerEntry openGuiModuleAt(const std::filesystem::path& path, std::string& error);
// The module at path checked and opened as above, and its symbol of that name; nullptr with the
// reason.
void* openGuiModuleSymbol(const std::filesystem::path& path, const char* name, std::string& error);

// Installs what the entry returns (error holds the reason when there is no entry). False, with
// the reason in error, when no layer comes of it; true at once when one is installed already.
// Main thread.
bool installGuiModule(GuiLayerEntry entry, std::string& error);

}  // namespace nv::app
