#pragma once

// Where this build put the programs, folders and fixtures that tests start or read. A target that
// needs some names them in CMake (corvane_build_paths), which defines them in a small generated
// source of its own: the rest of its code holds no absolute path, so it compiles to the same
// objects, and hits the compiler cache, in every clone of the repository.
namespace corvane::build_paths {

extern const char* const screenshots_dir;        // the build's screenshots/ folder
extern const char* const build_folder;           // the top of the build tree
extern const char* const vectors_default;        // known-answer vectors when CORVANE_VECTORS is unset
extern const char* const room_fixtures;          // core/room/tests/fixtures
extern const char* const service_fixtures;       // core/service/tests/fixtures
extern const char* const fuzz_fixtures;          // fuzz/fixtures
extern const char* const scenarios_dir;          // app/model/testing/scenarios
extern const char* const devservice_tool;        // corvane-devservice
extern const char* const chat_program;           // corvane-chat
extern const char* const instance_probe;         // the one-instance tests' second process
extern const char* const desktop_entry;          // com.corvane.chat.desktop in the sources
extern const char* const desktop_file_validate;  // desktop-file-validate, or empty when missing
extern const char* const handoff_tool;           // the sign-in hand-off tests' second process
extern const char* const crash_child;            // the process the crash tests let crash
extern const char* const crash_plugin;           // the library that crasher loads
extern const char* const pdf_renderer;           // corvane-pdf-preview
extern const char* const pdf_confinement_probe;  // the PDF renderer's stand-in that tries its confinement

}  // namespace corvane::build_paths
