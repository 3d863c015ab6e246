@echo off
rem Stand-in for the TALMO System start script, made by the update kit's build.
cd /d "%~dp0"
echo This build of the update kit carries no real TALMO System files (talmo.jar).
pause
