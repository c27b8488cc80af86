# Unity builds. Most of the build's time goes to the same templates (JSON, Qt, coroutines, GoogleTest) being
# instantiated, instrumented and compiled again in every file: compiled as one file, a group of sources does that
# once (20 model files: 213 s of CPU one by one, 21 s as one).
#
# The sources listed in cmake/unity_sources.txt are grouped by folder: the listed .cpp files of one folder (and one
# target) are compiled as one file. Within a folder, names in anonymous namespaces, static functions, file-local
# macros and `using namespace` lines are therefore shared by the listed files, and must not repeat. A source that
# is not listed is compiled on its own, so a file added on another branch can never break a group when the
# branches meet; once it builds in its group, list it (configuring names the sources not listed yet). A line
# "<path> alone" keeps a source on its own on purpose (its file-local names repeat those of another).
#
# -DTALLYRA_UNITY=OFF compiles every file on its own (a file that does not include what it uses shows there).

file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity_sources.txt TALLYRA_UNITY_SOURCES REGEX "^[^# ]+$")
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity_sources.txt TALLYRA_UNITY_ALONE REGEX "^[^# ]+ alone$")
list(TRANSFORM TALLYRA_UNITY_ALONE REPLACE " alone$" "")

# Groups the listed sources of `target` by folder (when TALLYRA_UNITY is on).
function(tallyra_unity_by_folder target)
    if(NOT TALLYRA_UNITY)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE absolute)
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${absolute}")
        if(NOT relative IN_LIST TALLYRA_UNITY_SOURCES)
            if(NOT relative IN_LIST TALLYRA_UNITY_ALONE)
                set_property(GLOBAL APPEND PROPERTY TALLYRA_UNITY_UNLISTED "${relative}")
            endif()
            continue()
        endif()
        cmake_path(GET relative PARENT_PATH folder)
        string(MAKE_C_IDENTIFIER "${folder}" group)
        set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${group}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC warns about a type of an anonymous namespace held by a coroutine frame or a lambda when the type is not
    # in the main file, as no source of a group is: right for headers, wrong for the group's sources.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# Says how many sources are compiled on their own because cmake/unity_sources.txt does not list them.
function(tallyra_report_unlisted_unity_sources)
    get_property(unlisted GLOBAL PROPERTY TALLYRA_UNITY_UNLISTED)
    if(unlisted)
        list(LENGTH unlisted count)
        list(JOIN unlisted "\n  " names)
        message(STATUS "Compiled on their own, not in their folder's unity group (cmake/unity_sources.txt lists "
                       "the grouped ones): ${count} sources\n  ${names}")
    endif()
endfunction()
