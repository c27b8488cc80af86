# The files of app that need no Qt. Where no Qt for the target is at hand (the Windows cross-builds of
# scripts/build-windows-bridge), they are at least compiled; list each Windows-only one here.
set(TALLYRA_QT_FREE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core/storage/folder_sync_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/storage/windows_machine_id_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/network/raw_print_job_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/network/socket_send_queue_win32.cpp)
