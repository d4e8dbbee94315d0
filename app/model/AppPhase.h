#pragma once
// Where the application model is in its lifecycle; the screens choose what to show by it.
namespace corvane::app::model {

enum class AppPhase { starting, signedOut, opening, ready };

}  // namespace corvane::app::model
