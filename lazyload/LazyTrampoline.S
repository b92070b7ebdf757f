/* The common path of a lazily bound library function's first call. The function's stand-in
 * (written by tools/lazy-stubs.py) comes here by a jump at function entry, with the function's
 * index in %r10d and its library's LazyLibrary in %r11 (neither carries an argument in the
 * System V calling convention). Everything a call may pass (%rdi, %rsi, %rdx, %rcx, %r8, %r9,
 * %rax with the vector count of a variadic call, %xmm0-%xmm7) is kept across tq_lazy_resolve,
 * and the frame is an ordinary %rbp frame with its unwind description, so debuggers, sanitizers
 * and exceptions walk through it. */

	.text
	.globl tq_lazy_trampoline
	.hidden tq_lazy_trampoline
	.type tq_lazy_trampoline, @function
	.balign 16
tq_lazy_trampoline:
	.cfi_startproc
	pushq %rbp
	.cfi_def_cfa_offset 16
	.cfi_offset %rbp, -16
	movq %rsp, %rbp
	.cfi_def_cfa_register %rbp
	/* %rsp is 16-byte aligned here (8 at entry, less the pushed %rbp) and stays so. */
	subq $192, %rsp
	movaps %xmm0, 0(%rsp)
	movaps %xmm1, 16(%rsp)
	movaps %xmm2, 32(%rsp)
	movaps %xmm3, 48(%rsp)
	movaps %xmm4, 64(%rsp)
	movaps %xmm5, 80(%rsp)
	movaps %xmm6, 96(%rsp)
	movaps %xmm7, 112(%rsp)
	movq %rdi, 128(%rsp)
	movq %rsi, 136(%rsp)
	movq %rdx, 144(%rsp)
	movq %rcx, 152(%rsp)
	movq %r8, 160(%rsp)
	movq %r9, 168(%rsp)
	movq %rax, 176(%rsp)
	movq %r11, %rdi
	movl %r10d, %esi
	call tq_lazy_resolve
	movq %rax, %r11
	movaps 0(%rsp), %xmm0
	movaps 16(%rsp), %xmm1
	movaps 32(%rsp), %xmm2
	movaps 48(%rsp), %xmm3
	movaps 64(%rsp), %xmm4
	movaps 80(%rsp), %xmm5
	movaps 96(%rsp), %xmm6
	movaps 112(%rsp), %xmm7
	movq 128(%rsp), %rdi
	movq 136(%rsp), %rsi
	movq 144(%rsp), %rdx
	movq 152(%rsp), %rcx
	movq 160(%rsp), %r8
	movq 168(%rsp), %r9
	movq 176(%rsp), %rax
	leave
	.cfi_def_cfa %rsp, 8
	.cfi_restore %rbp
	jmp *%r11
	.cfi_endproc
	.size tq_lazy_trampoline, .-tq_lazy_trampoline

	.section .note.GNU-stack,"",@progbits
