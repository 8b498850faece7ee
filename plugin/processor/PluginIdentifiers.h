#pragma once
// The plug-in's identity towards the host, shared by the description and the TC/E chunk.

#include "platform/aax/AAX.h"

namespace tevrak::pliventaAAX
{
constexpr AAX_CTypeID kManufacturerID = AAX_FourCC ('T', 'v', 'r', 'k');
constexpr AAX_CTypeID kProductID = AAX_FourCC ('p', 'l', 'i', 'v');
constexpr AAX_CTypeID kAudioSuitePlugInID = AAX_FourCC ('t', 'p', 'A', 'S');
constexpr std::uint32_t kPackageVersion = 0x20301; // 2.3.1
} // namespace tevrak::pliventaAAX
