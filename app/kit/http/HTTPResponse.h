#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/http/Bytes.h"

namespace corvane::app::kit {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP answer, whatever its status: judging the status is the caller's business.
struct HTTPResponse {
  // Header names are stored lower-cased; of two names that differ only in case, the later wins.
  HTTPResponse(int code, const HeaderList& fields, Bytes content);

  // The value of a header named in any case, or absent.
  std::optional<std::string> header(std::string_view name) const;

  int status;
  std::map<std::string, std::string> headers;
  Bytes body;
};

// ASCII lower case, for header names.
std::string lowercased(std::string_view text);

// Sets a header in a request's list, replacing a value of the same name in any case.
void setHeader(HeaderList& headers, const std::string& name, std::string value);

}  // namespace corvane::app::kit
