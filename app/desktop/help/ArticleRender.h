#pragma once
// A prepared help article read into documents, one per page, off the main thread: what each page
// shows (its pictures placed within the article's bound, its callouts framed in the appearance's
// colours) and the document read from it, handed to the main thread once read. The main thread
// only lays them out, one page a turn. Runs on any thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QTextDocument>

#include "app/help/ArticleDisplay.h"
#include "app/help/ArticlePages.h"
#include "app/help/HelpLinks.h"
#include "app/look/Color.h"

class QThread;

namespace corvane::app::desktop::help {

// What an article is shown from.
struct ArticleRenderInput {
  std::shared_ptr<const app::help::PreparedArticle> article;
  std::map<std::string, app::help::PictureSize> pictures;  // the fetched ones, by absolute address
  look::Appearance appearance = look::Appearance::light;
  int width = 0;  // of the pages, with the documents' margins
  app::help::HelpSite site;
  QFont font;  // the pages' own
};

// One page's display HTML and the pictures it draws.
struct ArticlePageHtml {
  std::string html;
  std::vector<std::string> pictures;  // absolute addresses, each once
};

// One page made ready: its document, read (not laid out) and belonging to the main thread.
struct ArticlePageDocument {
  std::unique_ptr<QTextDocument> document;
  std::string html;
  std::vector<std::string> pictures;
};

// The margin a page's document keeps on each side of its text.
inline constexpr int articleDocumentMargin = 4;

// Every page's display HTML, in order: each image whose picture was fetched drawn at the size it
// asks within the text width while the article's picture bound lasts, every other one its alt text.
std::vector<ArticlePageHtml> articleDisplayPages(const ArticleRenderInput& input);

// `page` read into a document with the article's style sheet, base address and font, then handed
// to `owner` (the main thread). Call it on the thread that is to read it.
ArticlePageDocument readArticlePage(ArticlePageHtml page, const ArticleRenderInput& input, QThread* owner);

}  // namespace corvane::app::desktop::help
