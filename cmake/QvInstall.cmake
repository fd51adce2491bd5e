# `cmake --install` of the native imaging library: libqvimaging.so with a versioned soname, the
# public headers, a pkg-config file and a CMake package (find_package(QvImaging), target
# QvImaging::qvimaging).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QV_IMAGING_VERSION 1.0.0)
set_target_properties(qvimaging PROPERTIES VERSION ${QV_IMAGING_VERSION} SOVERSION 1)
target_include_directories(qvimaging INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS qvimaging EXPORT QvImagingTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

set(QV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QvImaging)
install(EXPORT QvImagingTargets NAMESPACE QvImaging:: DESTINATION ${QV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QvImagingConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/QvImagingConfig.cmake INSTALL_DESTINATION ${QV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QvImagingConfigVersion.cmake
  VERSION ${QV_IMAGING_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/QvImagingConfig.cmake
              ${CMAKE_BINARY_DIR}/package/QvImagingConfigVersion.cmake DESTINATION ${QV_CMAKE_DIR})

# Relative to the file's own place, so the installed tree can be moved.
file(RELATIVE_PATH QV_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/qvimaging.pc.in ${CMAKE_BINARY_DIR}/package/qvimaging.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/qvimaging.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
