@echo off
rem Stand-in for the TALMO Manager start script, made by the update kit's build.
cd /d "%~dp0"
echo This build of the update kit carries no real TALMO Manager files (talmo_admin.jar).
pause
