// The product version that the tools show, in the login window's title and the About box.
#pragma once

inline constexpr const char* kp_product_version = "4.0";
