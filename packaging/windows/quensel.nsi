; The Quensel installer, built by makensis from the Windows build:
;   makensis -DQUENSEL_EXE=<path of Quensel.exe> -DQUENSEL_CLI_EXE=<path of quensel-cli.exe>
;            -DQUENSEL_OUTFILE=<installer> [-DVERSION=1.0.0] [-DQUENSEL_SIGN_COMMAND=<command>] quensel.nsi
; scripts/package-windows.sh runs it so. QUENSEL_SIGN_COMMAND, when given, signs the
; uninstaller before it is packed (the installer itself is signed after this run).
; A per-user installation: no administrator rights are needed, and the program is put in
; the user's own programs folder. The Start-menu shortcut starts Quensel in the user's
; Documents\Quensel folder, where it keeps zlk.ini; the uninstaller leaves that folder
; and its files alone.
; Quensel.exe is a 64-bit program; so is its installer.
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef QUENSEL_EXE
  !error "QUENSEL_EXE is not defined (the path of Quensel.exe)"
!endif
!ifndef QUENSEL_CLI_EXE
  !error "QUENSEL_CLI_EXE is not defined (the path of quensel-cli.exe)"
!endif
!ifndef VERSION
  !define VERSION "1.0.0"
!endif
!ifndef QUENSEL_OUTFILE
  !define QUENSEL_OUTFILE "Quensel-${VERSION}-setup.exe"
!endif
!ifdef QUENSEL_SIGN_COMMAND
  ; %1 is the uninstaller just made; the installed Uninstall.exe then carries the signature.
  !uninstfinalize '${QUENSEL_SIGN_COMMAND} "%1"'
!endif

!define PRODUCT "Quensel"
!define PUBLISHER "ZLK Corp."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quensel"
!define WORK_FOLDER "$DOCUMENTS\Quensel"

Name "${PRODUCT} ${VERSION}"
OutFile "${QUENSEL_OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Quensel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Quensel"
  SetOutPath "$INSTDIR"
  File "/oname=Quensel.exe" "${QUENSEL_EXE}"
  ; The same procedures for a console: run it from cmd or PowerShell in the folder of zlk.ini.
  File "/oname=quensel-cli.exe" "${QUENSEL_CLI_EXE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The working folder: the shortcut starts Quensel here, and zlk.ini is written here.
  CreateDirectory "${WORK_FOLDER}"
  SetOutPath "${WORK_FOLDER}"
  CreateShortcut "$SMPROGRAMS\Quensel.lnk" "$INSTDIR\Quensel.exe" "" "$INSTDIR\Quensel.exe" 0
  SetOutPath "$INSTDIR"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quensel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Only what the installer put there; the working folder and every zlk.ini stay.
  Delete "$SMPROGRAMS\Quensel.lnk"
  Delete "$INSTDIR\Quensel.exe"
  Delete "$INSTDIR\quensel-cli.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
