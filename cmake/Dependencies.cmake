# Libraries that only Platform/ may include. Collected in one interface target so that
# App/ never sees their headers.
add_library(qm_platform_deps INTERFACE)
pkg_check_modules(QM_DEPS REQUIRED IMPORTED_TARGET
  openssl avahi-client openh264 libavcodec libavutil
  xcb xcb-randr xcb-shm xcb-damage xcb-xfixes xcb-xtest xcb-xinput xcb-image xcb-shape)
find_library(QM_YUV_LIB yuv REQUIRED)
find_package(Qt6Keychain REQUIRED)
target_link_libraries(qm_platform_deps INTERFACE PkgConfig::QM_DEPS ${QM_YUV_LIB} qt6keychain)
