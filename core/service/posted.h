#pragma once

#include <vector>

#include "crypto/bytes.h"
#include "groupbase/error.h"
#include "mls/messages/extensions.h"
#include "mls/messages/group_info.h"
#include "mls/messages/key_package.h"
#include "service/service_types.h"

// Reading what devices post, and the one rule every group context must keep: the service is the
// group's first external sender, so that its proposals are accepted.
namespace corvane::service {

// The basic credential identity under which the service is listed as external sender.
inline constexpr std::string_view kServiceIdentity = "corvane-chat";

// One whole MLSMessage carrying a GroupInfo (its signature not yet checked), or the refusal
// "groupInfo must be a GroupInfo".
Checked<mls::GroupInfo> parse_group_info(crypto::ByteView posted);

// One whole MLSMessage carrying a KeyPackage (nothing about it checked), or "not a KeyPackage".
groupbase::Result<mls::KeyPackage> parse_key_package(crypto::ByteView posted);

// Whether the first external_senders extension's first entry is the service: `service_key` as
// signature key and a basic credential "corvane-chat". Later extensions and entries do not count.
bool lists_service_sender(const std::vector<mls::Extension>& extensions, crypto::ByteView service_key);

// Whether a GroupInfo's extensions carry a readable external_pub: without one nobody can join or
// rejoin the group by external commit.
bool has_external_pub(const std::vector<mls::Extension>& extensions);

}  // namespace corvane::service
