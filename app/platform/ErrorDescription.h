#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app::platform {

// Describes the errors of a lower layer (describeAPIError: the API client's), or answers absent to
// leave the error to the general rule.
using ErrorDescriber = std::function<std::optional<std::string>(const std::exception_ptr&)>;

// The report message of an error: what `describer` says when it knows the error; otherwise the
// unqualified name of the exception's dynamic type, ": " and its what() ("runtime_error: boom").
// A thrown value that is not a std::exception gives its type's name alone.
std::string reportMessage(const std::exception_ptr& error, const ErrorDescriber& describer = {});

// "APIError.server 503 UNAVAILABLE: Try later." (code and message each only when present).
std::string serverErrorMessage(int status, const std::optional<std::string>& code,
                               const std::optional<std::string>& message);
// "APIError." and the case's name, then its values in parentheses when it has any.
std::string apiErrorMessage(std::string_view caseName, std::string_view values = {});

// The readable name of a mangled type name, or the name itself when it cannot be demangled.
std::string demangledName(const char* mangled);
// The last component of a qualified name, outside template arguments: "a::b<c::d>" gives "b<c::d>".
std::string unqualifiedName(std::string_view qualified);

// The calling thread's stack as symbol lines without folders, joined by line feeds, leaving out
// this function's frame and `skip` more.
std::string currentStack(int skip);

}  // namespace corvane::app::platform
