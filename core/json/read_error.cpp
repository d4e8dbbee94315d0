/*
 * Turns a refusal's description and place into one readable sentence.
 */
#include "json/read_error.h"

namespace corvane::json {

std::string ReadError::message() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace corvane::json
