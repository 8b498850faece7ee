#pragma once
// What the about box tells about the product. The two web addresses are compiled-in settings;
// until the product has a public site they point at the reserved ".invalid" domain.

#include <juce_core/juce_core.h>

namespace tevrak::pliventaAAX::ProductConstants
{
inline constexpr const char* productName = "pliventaAAX";
inline constexpr const char* versionText = "2.3.1+d4a5289";

#ifndef PLIVENTA_PRODUCT_WEB_PAGE
 #define PLIVENTA_PRODUCT_WEB_PAGE "https://www.tevrak.invalid/products/pliventaAAX"
#endif
#ifndef PLIVENTA_MANUAL_DOWNLOAD_ADDRESS
 #define PLIVENTA_MANUAL_DOWNLOAD_ADDRESS "https://www.tevrak.invalid/downloads/pliventaAAX%20User%20Manual.pdf"
#endif
inline constexpr const char* webPageAddress = PLIVENTA_PRODUCT_WEB_PAGE;
inline constexpr const char* manualDownloadAddress = PLIVENTA_MANUAL_DOWNLOAD_ADDRESS;

/// Below the system's common application-data folder (on Windows "C:/ProgramData").
inline constexpr const char* manualRelativePath = "tevrak/pliventaAAX/pliventaAAX User Manual.pdf";

/// The full path of the locally installed user manual.
juce::String localManualPath();
} // namespace tevrak::pliventaAAX::ProductConstants
