/*
 * Instantiates WireWord for the room type's words, emitting its members here.
 */
#include "app/model/RoomType.h"

namespace corvane::app::model {

template class WireWord<RoomTypeWords>;

}  // namespace corvane::app::model
