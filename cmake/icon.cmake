# zel's icon, drawn in packaging/zel.svg and rendered at build time: PNGs at the
# sizes Windows icons and the hicolor theme use, and on Windows a zel.ico
# holding them all, embedded in zel.exe and used by the installer.
#
# Only what carries the icon needs the renderer. On Linux a build without it
# installs the scalable icon alone (ZEL_ICON_SIZES is then empty) and says so;
# zel.exe embeds the icon, so there a build of the icon says what is missing.
find_program(ZEL_RSVG_CONVERT rsvg-convert)  # Debian: librsvg2-bin
set(ZEL_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/zel.svg)
set(ZEL_ICON_SIZES 16 24 32 48 256)
if(NOT ZEL_RSVG_CONVERT AND NOT WIN32)
  set_property(GLOBAL APPEND PROPERTY ZEL_LEFT_OUT
               "the icon's PNGs: rsvg-convert not found (Debian: librsvg2-bin)")
  set(ZEL_ICON_SIZES "")
endif()

set(pngs "")
foreach(size IN LISTS ZEL_ICON_SIZES)
  set(png ${CMAKE_BINARY_DIR}/icon/zel-${size}.png)
  if(ZEL_RSVG_CONVERT)
    set(render ${ZEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZEL_ICON_SVG})
  else()
    set(render ${CMAKE_COMMAND} -E echo "zel's icon is rendered by rsvg-convert (Debian: librsvg2-bin)"
        COMMAND ${CMAKE_COMMAND} -E false)
  endif()
  add_custom_command(OUTPUT ${png}
                     COMMAND ${render}
                     DEPENDS ${ZEL_ICON_SVG} VERBATIM)
  list(APPEND pngs ${png})
endforeach()

if(WIN32)
  find_program(ZEL_ICOTOOL icotool REQUIRED)  # Debian: icoutils
  set(ZEL_ICON ${CMAKE_BINARY_DIR}/icon/zel.ico)
  # The 256 px image goes in as PNG, as Windows expects of the large size.
  list(POP_BACK pngs large)
  add_custom_command(OUTPUT ${ZEL_ICON}
                     COMMAND ${ZEL_ICOTOOL} -c -o ${ZEL_ICON} ${pngs} --raw=${large}
                     DEPENDS ${pngs} ${large} VERBATIM)
  add_custom_target(icon DEPENDS ${ZEL_ICON})
else()
  add_custom_target(icon ALL DEPENDS ${pngs})
endif()
