; Windows installer of the Probex host software: the programmer bundle, the
; IDE driver bundle and the debug adapter beside the driver, into one folder
; the user picks, which is recorded for the VS Code extension
; (HKLM\Software\Probex, InstallDir; the 32-bit view on 64-bit Windows).
;   makensis -DSTAGE=<stage/win32> -DOUTFILE=<setup.exe> -DVERSION=<x.y.z> probex.nsi
; Silent install: setup.exe /S /D=C:\Keil_v5\C51\BIN   (/D last, without quotes)
Unicode true
SetCompressor /SOLID lzma
!include "MUI2.nsh"

Name "Probex host software ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Probex"
RequestExecutionLevel admin

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Programmer and IDE driver"
  SetOutPath "$INSTDIR"
  ; The programmer loads Progapi from its own folder, Progapi loads Hidwire
  ; and Packwright from its own: the four stay together.
  File "${STAGE}/probexcmd.exe"
  File "${STAGE}/Progapi.dll"
  File "${STAGE}/Hidwire.dll"
  File "${STAGE}/Packwright.dll"
  ; The IDE driver, with its support folder (modules and MCU descriptions).
  !if /FileExists "${STAGE}/Vantor8051.dll"
    File "${STAGE}/Vantor8051.dll"
  !endif
  File /r "${STAGE}/KYRA_ICE"
  ; The debug adapter loads the driver from its own folder.
  File "${STAGE}/probexdap.exe"
  ; The VS Code extension: code --install-extension <folder>\probex-<version>.vsix
  !if /FileExists "${STAGE}/probex-${VERSION}.vsix"
    File "${STAGE}/probex-${VERSION}.vsix"
  !else
    !warning "no probex-${VERSION}.vsix in ${STAGE}: the installer goes without the VS Code extension"
  !endif
  WriteRegStr HKLM "Software\Probex" "InstallDir" "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall-Probex.exe"
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\probexcmd.exe"
  Delete "$INSTDIR\Progapi.dll"
  Delete "$INSTDIR\Hidwire.dll"
  Delete "$INSTDIR\Packwright.dll"
  Delete "$INSTDIR\Vantor8051.dll"
  RMDir /r "$INSTDIR\KYRA_ICE"
  Delete "$INSTDIR\probexdap.exe"
  Delete "$INSTDIR\probex-${VERSION}.vsix"
  DeleteRegKey HKLM "Software\Probex"
  Delete "$INSTDIR\Uninstall-Probex.exe"
  RMDir "$INSTDIR"
SectionEnd
