// The rules not yet written: each checks nothing.
#include "kvorlint_rule.h"

void kvor_lint_EC01(KvorLintCtx&) {}
void kvor_lint_EC02(KvorLintCtx&) {}
void kvor_lint_EC03(KvorLintCtx&) {}
void kvor_lint_S3_1(KvorLintCtx&) {}
void kvor_lint_S3_2(KvorLintCtx&) {}
void kvor_lint_S3_3(KvorLintCtx&) {}
void kvor_lint_S3_6(KvorLintCtx&) {}
void kvor_lint_S4_1(KvorLintCtx&) {}
void kvor_lint_S4_2(KvorLintCtx&) {}
void kvor_lint_S4_3(KvorLintCtx&) {}
void kvor_lint_S4_4(KvorLintCtx&) {}
void kvor_lint_S4_5(KvorLintCtx&) {}
void kvor_lint_S4_6(KvorLintCtx&) {}
void kvor_lint_S7_1(KvorLintCtx&) {}
void kvor_lint_S7_2(KvorLintCtx&) {}
