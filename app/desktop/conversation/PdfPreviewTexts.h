#pragma once
// The sentences of a PDF's preview.
#include <cstdint>

#include <QString>

namespace corvane::app::desktop {

// "1 page", "3 pages" when every page is shown, else "Showing 5 of 1,000,000 pages"; counts are
// written with a comma between groups of three digits, whatever the locale, like the other texts.
QString pdfPageCountText(std::uint32_t pageCount, std::uint32_t shown);

// What a PDF whose renderer failed, ran out of time or answered nonsense shows instead of pages.
QString pdfNoPreviewText();

}  // namespace corvane::app::desktop
