// A help article at the size limit, sanitised and laid out as the article page does, against
// laying out its bare text with setPlainText; and hostile articles (deep nesting, many cells, a huge
// column span) through the same path. Each runs once: the figures are ratios in one run.
#include <benchmark/benchmark.h>

#include <QString>
#include <QTextDocument>

#include <string>

#include "app/help/HtmlSanitizer.h"

namespace {

constexpr int kWidth = 600;

// About 1 MiB of ordinary article: paragraphs with inline markup, lists and a link now and then.
std::string ordinaryArticle() {
  std::string html;
  int n = 0;
  while (html.size() < corvane::app::help::maxArticleBytes - 400) {
    html += "<h3>Section " + std::to_string(n) + "</h3><p>Open <b>Settings</b>, then <i>Help</i>. See "
            "<a href=\"/help/kb/page-" + std::to_string(n) + "\">the next page</a> &amp; read on.</p>"
            "<ul><li>First step of the list</li><li>Second step</li></ul>";
    ++n;
  }
  return html;
}

// Left open, as a hostile article would: closing them too would pass the size limit.
std::string nestedDivs() {
  std::string html;
  for (int i = 0; i < 100'000; ++i) html += "<div>";
  return html + "deep";
}

std::string manyCells() {
  std::string html = "<table>";
  for (int row = 0; row < 2'000; ++row) {
    html += "<tr>";
    for (int cell = 0; cell < 10; ++cell) html += "<td>c</td>";
    html += "</tr>";
  }
  return html + "</table>";
}

std::string hugeSpan() {
  std::string html = "<table>";
  for (int row = 0; row < 200; ++row) html += "<tr><td colspan=\"1000000000\" rowspan=\"1000000000\">span</td></tr>";
  return html + "</table>";
}

void layOut(QTextDocument& document) {
  document.setTextWidth(kWidth);
  benchmark::DoNotOptimize(document.size());
}

void sanitisedAndLaidOut(benchmark::State& state, const std::string& html) {
  for (auto _ : state) {
    auto article = corvane::app::help::sanitizeArticleHtml(html);
    if (!article) {
      state.SkipWithError("refused");
      break;
    }
    QTextDocument document;
    document.setHtml(QString::fromStdString(article->html));
    layOut(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(html.size()));
}

void BM_HelpArticle_PlainText(benchmark::State& state) {
  const std::string html = ordinaryArticle();
  QTextDocument source;
  source.setHtml(QString::fromStdString(html));
  const QString text = source.toPlainText();
  for (auto _ : state) {
    QTextDocument document;
    document.setPlainText(text);
    layOut(document);
  }
}
void BM_HelpArticle_Sanitised(benchmark::State& state) { sanitisedAndLaidOut(state, ordinaryArticle()); }
void BM_HelpArticle_NestedDivs(benchmark::State& state) { sanitisedAndLaidOut(state, nestedDivs()); }
void BM_HelpArticle_ManyCells(benchmark::State& state) { sanitisedAndLaidOut(state, manyCells()); }
void BM_HelpArticle_HugeSpan(benchmark::State& state) { sanitisedAndLaidOut(state, hugeSpan()); }

}  // namespace

BENCHMARK(BM_HelpArticle_PlainText)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpArticle_Sanitised)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpArticle_NestedDivs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpArticle_ManyCells)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpArticle_HugeSpan)->Iterations(1)->Unit(benchmark::kMillisecond);
