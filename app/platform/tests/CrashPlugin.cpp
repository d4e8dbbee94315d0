// A library the crash tests' child loads only after the crash capture is installed, as Qt loads its
// plugins: a fault inside it must still name it in the crash file.
extern "C" void corvane_crash_plugin_fault();

namespace {
int* volatile pluginNowhere = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"), no_sanitize_undefined, noinline)) void corvane_crash_plugin_fault() {
  *pluginNowhere = 2;
}
