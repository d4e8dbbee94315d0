/*
 * Turns the JSON text of the account's devices and of its security events into typed records. Each
 * decode function hands the text and a reader to strict::decodeText, and the list readers in turn
 * apply a reader for one entry. The two lists differ in shape: devices come as a bare array,
 * events inside an object.
 */
#include "app/model/values/AccountDevices.h"

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

Decoded<MyDevice> readMyDevice(const strict::Json& value) {
  strict::ObjectReader in(value, "device");
  MyDevice device;
  device.device = in.string("device");
  device.kind = in.optString("kind");
  device.createdAt = in.optString("createdAt");
  // The reads above are not checked one by one. Whether the record stands or fails is settled
  // here, so every read must come before finish.
  return in.finish(std::move(device));
}

Decoded<SecurityEvent> readSecurityEvent(const strict::Json& value) {
  strict::ObjectReader in(value, "security event");
  SecurityEvent event;
  event.id = in.int64("id");
  event.at = in.string("at");
  event.type = in.string("type");
  event.device = in.optString("device");
  event.method = in.optString("method");
  event.city = in.optString("city");
  event.country = in.optString("country");
  event.browser = in.optString("browser");
  event.os = in.optString("os");
  return in.finish(std::move(event));
}

Decoded<std::vector<SecurityEvent>> readSecurityEventList(const strict::Json& value) {
  strict::ObjectReader in(value, "security events");
  // Entries keep the order of the answer; nothing is sorted by id or time.
  std::vector<SecurityEvent> events = in.objectList<SecurityEvent>("events", readSecurityEvent);
  return in.finish(std::move(events));
}

Decoded<std::vector<MyDevice>> readMyDeviceList(const strict::Json& value) {
  return strict::list<MyDevice>(value, "device", readMyDevice);
}

}  // namespace

Decoded<std::vector<MyDevice>> decodeMyDevices(std::string_view text) {
  return strict::decodeText<std::vector<MyDevice>>(text, readMyDeviceList);
}

Decoded<std::vector<SecurityEvent>> decodeSecurityEvents(std::string_view text) {
  return strict::decodeText<std::vector<SecurityEvent>>(text, readSecurityEventList);
}

}  // namespace corvane::app::model
