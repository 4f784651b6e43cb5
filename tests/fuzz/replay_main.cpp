// Runs a libFuzzer harness over the files given (seed corpora), for compilers without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The harness linked in beside this file; each input is passed to it once and its return value is
// not looked at.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    // Each file is read whole in binary mode, so the harness sees its exact bytes. A path that
    // cannot be opened gives an empty input, and it still counts.
    auto run = [&](const std::filesystem::path& f) {
      std::ifstream in(f, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++files;
    };
    // Only the top level of a directory is taken: the directory_iterator does not descend, and
    // entries that are not regular files are passed over.
    if (std::filesystem::is_directory(p)) {
      for (const auto& entry : std::filesystem::directory_iterator(p))
        if (entry.is_regular_file()) run(entry.path());
    } else {
      run(p);
    }
  }
  std::printf("%d inputs\n", files);
  // The exit status is 1 when no input ran at all, so an empty or mistyped corpus path fails the
  // run.
  return files > 0 ? 0 : 1;
}
