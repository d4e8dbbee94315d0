#include "app/platform/ErrorDescription.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "app/platform/PrivateFiles.h"

namespace corvane::app::platform {

std::string demangledName(const char* mangled) {
  if (mangled == nullptr) return "unknown";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

std::string unqualifiedName(std::string_view qualified) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < qualified.size(); ++i) {
    const char c = qualified[i];
    if (c == '<' || c == '(') ++depth;
    if ((c == '>' || c == ')') && depth > 0) --depth;
    if (depth == 0 && c == ':' && i + 1 < qualified.size() && qualified[i + 1] == ':') start = i + 2;
  }
  return std::string(qualified.substr(start));
}

std::string reportMessage(const std::exception_ptr& error, const ErrorDescriber& describer) {
  if (!error) return "unknown error";
  if (describer) {
    if (auto described = describer(error)) return *described;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return unqualifiedName(demangledName(typeid(failure).name())) + ": " + failure.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return unqualifiedName(demangledName(type ? type->name() : nullptr));
  }
}

std::string serverErrorMessage(int status, const std::optional<std::string>& code,
                               const std::optional<std::string>& message) {
  std::string text = "APIError.server " + std::to_string(status);
  if (code) text += " " + *code;
  if (message) text += ": " + *message;
  return text;
}

std::string apiErrorMessage(std::string_view caseName, std::string_view values) {
  std::string text = "APIError." + std::string(caseName);
  if (!values.empty()) text += "(" + std::string(values) + ")";
  return text;
}

std::string currentStack(int skip) {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  std::string text;
  if (!symbols) return text;
  for (int i = 1 + skip; i < count; ++i) {
    if (!text.empty()) text += '\n';
    text += files::withoutFolders(symbols.get()[i]);
  }
  return text;
}

}  // namespace corvane::app::platform
