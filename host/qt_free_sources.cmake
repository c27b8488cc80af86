# The files of the host program that need no Qt. Where no Qt for the target is at hand (the Windows cross-builds
# of scripts/build-windows-bridge), they are at least compiled, and the resource script with them; list each
# Windows-only one here.
set(TALLYRA_HOST_QT_FREE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/host_platform_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resources/tallyra_pos.rc)
