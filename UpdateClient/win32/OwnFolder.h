/* Names beside the application's own executable. */
#ifndef KORVEL_OWN_FOLDER_H
#define KORVEL_OWN_FOLDER_H

#define KORVEL_PATH_SIZE 1024

/* The full path of the running executable; 0 when it cannot be had whole. */
int KorvelOwnPath(char path[KORVEL_PATH_SIZE]);

/* The running executable's folder followed by name; 0 when it cannot be had or is too long. */
int KorvelPathBeside(const char* name, char path[KORVEL_PATH_SIZE]);

/* The running executable's folder without its final backslash, as a current directory. */
int KorvelOwnFolder(char path[KORVEL_PATH_SIZE]);

#endif
