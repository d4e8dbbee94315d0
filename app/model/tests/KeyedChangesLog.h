#pragma once
// The keyed signals of a model's ModelChanges, written down as short texts in the order they came:
// "summary r1", "inserted r1 4-7", "changed r1 m4,m6", "added r1,r2", "removed r3", "person bo",
// "presence bo"; and apart from them, the room's members, settings, typing, load and outbox:
// "members r1", "settings r1", "typing r1", "load r1", "outbox r1".
#include <QObject>
#include <algorithm>
#include <string>
#include <vector>

#include "app/model/ModelChanges.h"

namespace corvane::app::model::testing {

class KeyedChangesLog {
 public:
  explicit KeyedChangesLog(ModelChanges& changes) {
    QObject::connect(&changes, &ModelChanges::roomSummaryChanged, &context_,
                     [this](const std::string& room) { texts.push_back("summary " + room); });
    QObject::connect(&changes, &ModelChanges::linesInserted, &context_, [this](const std::string& room, SeqRange range) {
      texts.push_back("inserted " + room + " " + std::to_string(range.first) + "-" + std::to_string(range.last));
    });
    QObject::connect(&changes, &ModelChanges::linesChanged, &context_,
                     [this](const std::string& room, const std::vector<std::string>& ids) {
                       texts.push_back("changed " + room + " " + joined(ids));
                     });
    QObject::connect(&changes, &ModelChanges::roomsAdded, &context_,
                     [this](const std::vector<std::string>& rooms) { texts.push_back("added " + joined(rooms)); });
    QObject::connect(&changes, &ModelChanges::roomsRemoved, &context_,
                     [this](const std::vector<std::string>& rooms) { texts.push_back("removed " + joined(rooms)); });
    QObject::connect(&changes, &ModelChanges::personChanged, &context_,
                     [this](const std::string& user) { texts.push_back("person " + user); });
    QObject::connect(&changes, &ModelChanges::presenceChanged, &context_,
                     [this](const std::string& user) { texts.push_back("presence " + user); });
    const auto roomKind = [this](std::string kind) {
      return [this, kind](const std::string& room) { roomParts.push_back(kind + " " + room); };
    };
    QObject::connect(&changes, &ModelChanges::membersChanged, &context_, roomKind("members"));
    QObject::connect(&changes, &ModelChanges::roomSettingsChanged, &context_, roomKind("settings"));
    QObject::connect(&changes, &ModelChanges::typingChanged, &context_, roomKind("typing"));
    QObject::connect(&changes, &ModelChanges::loadChanged, &context_, roomKind("load"));
    QObject::connect(&changes, &ModelChanges::outboxChanged, &context_, roomKind("outbox"));
  }

  // The texts that name `key` as their room or person (or among their rooms).
  std::vector<std::string> naming(const std::string& key) const {
    std::vector<std::string> picked;
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(picked), [&key](const std::string& text) {
      const std::string rest = text.substr(text.find(' ') + 1);
      return rest == key || rest.starts_with(key + " ") || rest.starts_with(key + ",") ||
             rest.find("," + key) != std::string::npos;
    });
    return picked;
  }

  std::vector<std::string> texts;
  std::vector<std::string> roomParts;

 private:
  static std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ",") + part;
    return out;
  }

  QObject context_;
};

}  // namespace corvane::app::model::testing
