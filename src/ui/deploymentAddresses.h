// The addresses this build of the program names: its home page, its maker's home page and mail
// address. They belong to the deployment; this build uses neutral addresses of the reserved
// example domains.
#pragma once

namespace deployment {

constexpr const char* ProductHost = "www.example.com";
constexpr const char* ProductHomePage = "https://www.example.com/velmor-web-tracker/";
constexpr const char* MakerHomePage = "https://www.example.org/";
constexpr const char* MakerMail = "contact@example.org";

}  // namespace deployment
