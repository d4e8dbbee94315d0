#pragma once

#include <string_view>

#include "crypto/bytes.h"
#include "service/service_types.h"

namespace corvane::service {

// Whether a key package a device posts for itself may be handed out: a valid mls10 KeyPackage of
// the rules' suite with keys of the suite's length, signed by the device's registered key, whose
// credential is this device's unexpired certificate from the organisation's authority. The first
// failed check is the refusal.
Checked<void> check_key_package(crypto::ByteView posted, std::string_view posting_device,
                                crypto::ByteView device_signature_key, const ServiceRules& rules);

}  // namespace corvane::service
