/*
 * Ties one connection id of a shared ChatService to a move-only object, and a non-null service
 * pointer marks the object as still holding that id. Closing or moving away clears the pointer,
 * after which the other calls do nothing or return an empty result.
 */
#include "devservice/testing/service_connection.h"

#include <utility>

namespace corvane::devservice::testing {

std::expected<ServiceConnection, ConnectRefusal> ServiceConnection::open(std::shared_ptr<ChatService> service,
                                                                         std::string_view query) {
  auto id = service->connect(query);
  if (!id) return std::unexpected(std::move(id.error()));
  return ServiceConnection(std::move(service), *id);
}

// The source keeps its id but loses its service, so its destructor does not drop the connection
// that now belongs here.
ServiceConnection::ServiceConnection(ServiceConnection&& other) noexcept
    : service_(std::exchange(other.service_, nullptr)), id_(other.id_) {}

ServiceConnection& ServiceConnection::operator=(ServiceConnection&& other) noexcept {
  if (this != &other) {
    // Without this the service would keep the old connection open after its id is overwritten.
    close();
    service_ = std::exchange(other.service_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

ServiceConnection::~ServiceConnection() { close(); }

bool ServiceConnection::is_open() const { return service_ && service_->is_open(id_); }

void ServiceConnection::send(std::string_view frame) {
  if (service_) service_->receive(id_, frame);
}

std::vector<std::string> ServiceConnection::take() {
  return service_ ? service_->take_frames(id_) : std::vector<std::string>{};
}

void ServiceConnection::on_wake(std::function<void()> wake) {
  if (service_) service_->set_wake(id_, std::move(wake));
}

void ServiceConnection::close() {
  // The member is already null while drop() runs, so a nested close() does nothing; the temporary
  // keeps the service alive until drop() returns.
  if (service_) std::exchange(service_, nullptr)->drop(id_);
}

}  // namespace corvane::devservice::testing
