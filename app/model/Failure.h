#pragma once
// The model's operations answer the kit's failure: the model's own code names it without the kit's
// namespace, and it is one type for the model, the parts beside it and the screens.
#include "app/kit/service/Failure.h"

namespace corvane::app::model {

using kit::Done;
using kit::Failure;
using kit::kindName;
using kit::Outcome;

}  // namespace corvane::app::model
