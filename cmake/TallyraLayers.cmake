# Helpers for the layers of app (src/layers.txt).

# The OBJECT library of a layer folder: core/utils -> tallyra_core_utils.
function(tallyra_layer_target folder out)
    string(REPLACE "/" "_" name "${folder}")
    string(TOLOWER "${name}" name)
    set(${out} "tallyra_${name}" PARENT_SCOPE)
endfunction()

# Links `target` with the objects of the layer `top` and of every layer below it, and with nothing above, so
# that a call from a lower layer into a higher one fails to link.
function(tallyra_link_layers target top)
    get_property(folders GLOBAL PROPERTY TALLYRA_LAYER_FOLDERS)
    if(NOT top IN_LIST folders)
        message(FATAL_ERROR "${top} is not a layer of src/layers.txt (needed by ${target})")
    endif()
    foreach(folder IN LISTS folders)
        tallyra_layer_target(${folder} layer)
        if(TARGET ${layer})
            target_link_libraries(${target} PRIVATE ${layer})
        endif()
        if(folder STREQUAL top)
            break()
        endif()
    endforeach()
endfunction()
