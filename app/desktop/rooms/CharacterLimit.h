#pragma once
// A text field's bound in characters (code points), as the service counts them: typed or pasted
// text past it is cut, never between the two halves of a surrogate pair. QLineEdit's own
// maxLength counts UTF-16 units, so it would both take fewer emoji than the service and split one.
#include <cstddef>

#include <QValidator>

namespace corvane::app::desktop {

class CharacterLimit final : public QValidator {
  Q_OBJECT

 public:
  explicit CharacterLimit(std::size_t limit, QObject* parent = nullptr);

  // Cuts `input` to the limit, the cursor kept within it; always acceptable.
  State validate(QString& input, int& position) const override;

 private:
  std::size_t limit_;
};

// The units of `text` that its first `limit` code points take; a lone surrogate counts as one.
qsizetype unitsOfLeadingCharacters(const QString& text, std::size_t limit);

}  // namespace corvane::app::desktop
