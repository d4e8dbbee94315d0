#pragma once

#include <span>
#include <string>
#include <string_view>

// The service's own GIF catalogue: a few small looping animations it draws itself (it reaches no
// other site), each found by its title and fetched by its address.
namespace corvane::devservice {

struct CatalogueGif {
  std::string_view id;
  std::string_view title;
};

// Every animation's picture size, in pixels.
inline constexpr int kCatalogueGifSize = 160;

std::span<const CatalogueGif> gif_catalogue();
// The address a message names the GIF by.
std::string catalogue_url(const CatalogueGif& gif);
// The GIF file of an entry of the catalogue, drawn now.
std::string catalogue_gif_file(const CatalogueGif& gif);

}  // namespace corvane::devservice
