/* Started by itself as a program, the image prints its banner and exits.
 *
 * The image is a shared object with an interpreter and an entry point of its
 * own: the kernel hands control to ZulpImageStart with the stack as it is at
 * process start (argc, then argv and a null, then envp), and the start-up
 * routine calls main and passes its result to exit. The dynamic loader has
 * initialised the C library by then. Written in C, where main may be called. */
#include "FileTypeNote.h"

#include <stdio.h>
#include <stdlib.h>

#if !defined(__x86_64__) && !defined(__aarch64__)
#error "the image's start-up routine is written for x86-64 and AArch64"
#endif

/* The dynamic loader this machine's programs use (the build finds it). */
__attribute__((section(".interp"), used)) const char kInterpreter[] = ZULP_INTERPRETER;

int main(int argc, char** argv, char** envp) {
  (void)argc;
  (void)argv;
  (void)envp;
  printf("This is the Zulp saver module\n");
  return 0;
}

__attribute__((noreturn, used)) void ZulpImageStartC(long* stack) {
  int argc = (int)stack[0];
  char** argv = (char**)(stack + 1);
  char** envp = argv + argc + 1;
  exit(main(argc, argv, envp));
}

#if defined(__x86_64__)
__asm__(
    ".text\n"
    ".globl ZulpImageStart\n"
    ".hidden ZulpImageStart\n"
    ".type ZulpImageStart, @function\n"
    "ZulpImageStart:\n"
    "  xor %ebp, %ebp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call ZulpImageStartC\n"
    "  hlt\n");
#elif defined(__aarch64__)
__asm__(
    ".text\n"
    ".globl ZulpImageStart\n"
    ".hidden ZulpImageStart\n"
    ".type ZulpImageStart, %function\n"
    "ZulpImageStart:\n"
    "  mov x29, #0\n"
    "  mov x30, #0\n"
    "  mov x0, sp\n"
    "  bl ZulpImageStartC\n"
    "  brk #0\n");
#endif
