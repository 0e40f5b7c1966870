# Run by CPack's External generator once it has laid out the install tree that the zip is packed
# from: builds the Windows installer from that tree with wixl, from packaging/velmora-pos-tester.wxs
# and the list of the tree's files that wixl-heat makes.
set(tree ${CPACK_TEMPORARY_DIRECTORY})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/msi)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
# wixl 0.101 finds no source file by an absolute path: it is given paths from its work folder.
file(RELATIVE_PATH tree_from_work ${work} ${tree})
file(COPY ${CPACK_CARDREADER_ICON} DESTINATION ${work})
get_filename_component(icon ${CPACK_CARDREADER_ICON} NAME)

file(GLOB_RECURSE files RELATIVE ${tree} ${tree}/*)
list(SORT files)
set(size 0)
foreach(path IN LISTS files)
  file(SIZE ${tree}/${path} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
math(EXPR size_kib "(${size} + 1023) / 1024")  # the entry's size, which Windows shows
list(TRANSFORM files PREPEND "./")
string(REPLACE ";" "\n" listing "${files}")
file(WRITE ${work}/files.txt "${listing}\n")

execute_process(
  COMMAND wixl-heat --prefix ./ --directory-ref INSTALLDIR --component-group Files
          --var var.SourceDir --win64
  INPUT_FILE ${work}/files.txt OUTPUT_FILE ${work}/files.wxs COMMAND_ERROR_IS_FATAL ANY)
set(msi ${CPACK_PACKAGE_FILE_NAME}.msi)
execute_process(
  COMMAND wixl --arch x64 -D Version=${CPACK_PACKAGE_VERSION} -D SourceDir=${tree_from_work}
          -D UpgradeCode=${CPACK_CARDREADER_UPGRADE_CODE}
          -D Win64=yes -D SizeKiB=${size_kib} -D Icon=${icon} -o ${msi}
          ${CPACK_CARDREADER_WXS} files.wxs
  WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
# Three things wixl 0.101 cannot say. A component search, for the folder of an installed
# version (INSTALLED_FOLDER, see the .wxs): the component of the window program, by its GUID,
# which wixl derives from the file's place in the tree and so keeps from version to version. Of
# type 1 (its key path is a file) with no Signature row, the search gives the file's folder.
file(READ ${work}/files.wxs heat)
string(REGEX MATCH "Id=\"(cmp[0-9A-F]+)\"[^\n]*\n[^\n]*Source=\"[^\"]*/velmora-pos-tester\\.exe\""
       found "${heat}")
execute_process(COMMAND msiinfo export ${msi} Component WORKING_DIRECTORY ${work}
                OUTPUT_VARIABLE components COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "\n${CMAKE_MATCH_1}\t({[0-9A-F-]+})" found "${components}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "The installer lists no component of velmora-pos-tester.exe")
endif()
set(window_component ${CMAKE_MATCH_1})
# And wixl writes registry root HKMU as 4, which Windows does not
# know: HKMU is -1 (the user's registry per user, the machine's per machine). And a package of the
# same version, a rebuild, replaces the installed one too, instead of going in beside it: the
# upgrade's highest version is inclusive (256 + 1, migrating the features).
set(upgrade "'${CPACK_CARDREADER_UPGRADE_CODE}', '${CPACK_PACKAGE_VERSION}', 513, 'WIX_UPGRADE_DETECTED'")
execute_process(
  COMMAND msibuild ${msi} -q "UPDATE `Registry` SET `Root` = -1 WHERE `Root` = 4"
          -q "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
          -q "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES (${upgrade})"
          -q "CREATE TABLE `CompLocator` (`Signature_` CHAR(72) NOT NULL, `ComponentId` CHAR(38) NOT NULL, `Type` INT PRIMARY KEY `Signature_`)"
          -q "INSERT INTO `CompLocator` (`Signature_`, `ComponentId`, `Type`) VALUES ('InstalledWindowProgram', '${window_component}', 1)"
          -q "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('INSTALLED_FOLDER', 'InstalledWindowProgram')"
  WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES ${work}/${msi})
