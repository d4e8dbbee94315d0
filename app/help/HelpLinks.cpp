#include "app/help/HelpLinks.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvane::app::help {

namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The link resolved against the web root, with "." and ".." segments gone; invalid when it does not
// parse strictly.
QUrl resolved(std::string_view href, const HelpSite& site) {
  const QUrl base(qText(site.webRoot()), QUrl::StrictMode);
  // The URL parser's own clean-up: controls and spaces around, tabs and line breaks inside.
  QString text = qText(href).trimmed();
  text.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
  const QUrl link(text, QUrl::StrictMode);
  if (!link.isValid()) return {};
  return base.resolved(link).adjusted(QUrl::NormalizePathSegments);
}

// A mail link as the desktop's mail program gets it: its recipients, and of its fields only the
// subject, the body and the copies; every other one (attach, bcc, headers of its own) goes, so that
// an article cannot have the mail program attach a file or send a hidden copy.
std::string rebuiltMailto(const QUrl& url) {
  QStringList kept;
  const QStringList fields = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
  for (const QString& field : fields) {
    const qsizetype equals = field.indexOf(QLatin1Char('='));
    const QString name = QUrl::fromPercentEncoding(field.left(equals).toUtf8()).toLower();
    if (name != QLatin1String("subject") && name != QLatin1String("body") && name != QLatin1String("cc")) continue;
    kept << name + (equals < 0 ? QStringLiteral("=") : field.mid(equals));
  }
  QString rebuilt = QStringLiteral("mailto:") + url.path(QUrl::FullyEncoded);
  if (!kept.isEmpty()) rebuilt += QLatin1Char('?') + kept.join(QLatin1Char('&'));
  return rebuilt.toStdString();
}

bool onSite(const QUrl& url, const HelpSite& site) {
  return url.host(QUrl::FullyEncoded).toLower().toStdString() == site.host && url.port(-1) == site.port;
}

}  // namespace

std::optional<HelpSite> HelpSite::fromApiRoot(std::string_view apiRoot) {
  const QUrl url(qText(apiRoot), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
  return HelpSite{url.host(QUrl::FullyEncoded).toLower().toStdString(), url.port(-1)};
}

std::string HelpSite::webRoot() const {
  std::string root = "https://" + host;
  if (port >= 0) root += ":" + std::to_string(port);
  return root + "/";
}

LinkDecision decideLink(std::string_view href, const HelpSite& site) {
  if (href.starts_with('#')) {
    const QString fragment = QUrl::fromPercentEncoding(QByteArray(href.data() + 1, static_cast<qsizetype>(href.size() - 1)));
    return {LinkDecision::Kind::scrollTo, fragment.toStdString()};
  }
  const QUrl url = resolved(href, site);
  if (!url.isValid()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return {LinkDecision::Kind::openExternal, rebuiltMailto(url)};
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
  if (url.host().isEmpty()) return {};
  if (onSite(url, site)) {
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1String("/help/kb/"))) {
      // Components of the encoded path, so that an encoded "/" stays inside its component.
      const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
      if (parts.size() > 2) {
        const QString slug = QUrl::fromPercentEncoding(parts.last().toUtf8());
        return {LinkDecision::Kind::openArticle, slug.toStdString()};
      }
    }
  }
  return {LinkDecision::Kind::openExternal, url.toString(QUrl::FullyEncoded).toStdString()};
}

std::optional<std::string> fetchableImageURL(std::string_view src, const HelpSite& site) {
  if (src.empty() || src.starts_with('#')) return std::nullopt;
  const QUrl url = resolved(src, site);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || !onSite(url, site)) return std::nullopt;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace corvane::app::help
