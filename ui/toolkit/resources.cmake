# The toolkit's own pictures (logo, dialog icons, button symbols, slider ends, product pictures),
# compiled into a library of their own so that their generated header does not collide with other
# resources embedded into plv_toolkit.
if(NOT TARGET plv_toolkit)
  return()
endif()
set(picture_dir ${PROJECT_SOURCE_DIR}/resources)
add_library(plv_toolkit_pictures STATIC)
plv_embed_resources(plv_toolkit_pictures NAMESPACE tevrak::pictures FILES
  ${picture_dir}/logo.svg
  ${picture_dir}/info-icon.png
  ${picture_dir}/warning-icon.png
  ${picture_dir}/error-icon.png
  ${picture_dir}/symbol-info.png
  ${picture_dir}/symbol-question.png
  ${picture_dir}/slider-left.png
  ${picture_dir}/slider-right.png
  ${picture_dir}/product-panel.png
  ${picture_dir}/product-wave.png)
target_link_libraries(plv_toolkit PUBLIC plv_toolkit_pictures)
