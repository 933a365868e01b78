/*
 * Fetches the page directly, unrendered, for the windowless command-line program.
 */
#include "items/renderer.h"

#include "web/fetch.h"

namespace kestrune {

std::string DirectPageRenderer::fetchRendered(const std::string& url) {
  // Only the address is set; other options keep their defaults.
  FetchOptions options;
  options.url = url;
  return FetchDirect(options).body;
}

}  // namespace kestrune
