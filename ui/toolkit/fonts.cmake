# The Roboto faces, embedded from Debian's fonts-roboto-unhinted into a library of their own
# (header "plv_toolkit_fonts_resources.h", namespace tevrak::fonts). Black is not loaded by
# any code, so it is not shipped.
set(PLV_ROBOTO_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF CACHE PATH "Roboto TrueType files")
set(roboto_faces Thin Light Regular Medium Bold)
set(roboto_files)
foreach(face IN LISTS roboto_faces)
  if(NOT EXISTS ${PLV_ROBOTO_DIR}/Roboto-${face}.ttf)
    message(FATAL_ERROR "Roboto-${face}.ttf not found in ${PLV_ROBOTO_DIR} (apt-get install fonts-roboto-unhinted)")
  endif()
  list(APPEND roboto_files ${PLV_ROBOTO_DIR}/Roboto-${face}.ttf)
endforeach()
add_library(plv_toolkit_fonts STATIC)
plv_embed_resources(plv_toolkit_fonts NAMESPACE tevrak::fonts FILES ${roboto_files})
if(TARGET plv_toolkit)
  target_link_libraries(plv_toolkit PUBLIC plv_toolkit_fonts)
endif()
