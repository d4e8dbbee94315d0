#pragma once
// The lengths the service's message check takes for the texts people type: counted in UTF-16 code
// units (a character above U+FFFF counts 2), as that check counts them. A text is cut only between
// user-perceived characters, so a cut never splits an accented letter or an emoji.
#include <QString>

namespace corvane::app::model {

// A message's or an edit's text.
inline constexpr qsizetype kMessageTextLimit = 20'000;
// A conversation's name and topic.
inline constexpr qsizetype kRoomNameLimit = 100;
inline constexpr qsizetype kRoomTopicLimit = 500;
// A folder's name, counted in user-perceived characters (an emoji of several code points is one),
// in the model and in the fields that edit it alike.
inline constexpr qsizetype kFolderNameLimit = 60;

// A name the service would refuse is refused here, before the conversation is asked for.
inline constexpr const char* kRoomNameTooLong =
    "A conversation's name can be at most 100 characters. Shorten it and try again.";

// Whether `text` is within `limit` code units.
bool fitsTextLimit(const QString& text, qsizetype limit);

// The longest start of `text` within `limit` code units that ends between user-perceived
// characters. Only the text around the cut is looked at, so a cut of megabytes costs the limit.
QString cutToTextLimit(const QString& text, qsizetype limit);

// The same for a limit counted in user-perceived characters. Only as much of the text is looked at
// as the limit's characters take.
bool fitsCharacterLimit(const QString& text, qsizetype limit);
QString cutToCharacterLimit(const QString& text, qsizetype limit);

}  // namespace corvane::app::model
