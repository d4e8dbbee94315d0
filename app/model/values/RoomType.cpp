/*
 * Holds the one explicit instantiation of WireWord<RoomTypeWords>, which RoomType.h declares
 * extern.
 */
#include "app/model/values/RoomType.h"

namespace corvane::app::model {

template class WireWord<RoomTypeWords>;

}  // namespace corvane::app::model
