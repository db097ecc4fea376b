/* The platform's file type of an add-on image, as an ELF note: readelf -n
 * shows it, and the host checks it before it loads the image. Included once
 * by each image that is to pass for a saver. */
#pragma once

struct FileTypeNote {
  unsigned int nameSize;
  unsigned int descriptionSize;
  unsigned int type;
  char name[12];
  char description[36];
};

__attribute__((used, section(".note.beos-type"), aligned(4))) static const struct FileTypeNote kFileType = {
    10, 34, 1, "BEOS:TYPE", "application/x-vnd.Be-peexecutable"};
