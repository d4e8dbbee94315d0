/*
 * Holds the WireWord<MessageKindWords> instantiation that the header declares extern.
 */
#include "app/model/values/MessageKind.h"

namespace corvane::app::model {

template class WireWord<MessageKindWords>;

}  // namespace corvane::app::model
