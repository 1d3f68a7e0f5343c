// The animated formats, asked in this order by open_animator.
#include "animator.h"

#include "../formats/formats.h"

namespace vela {

static const AnimatorFormat *const kAnimators[] = {
    &kGifAnimator,
    &kWebpAnimator,
    &kAvifAnimator,
    &kJxlAnimator,
    nullptr,
};

std::unique_ptr<Animator> open_animator(Source &src) {
    for (const AnimatorFormat *const *f = kAnimators; *f; ++f)
        if ((*f)->probe(src)) return (*f)->open(src);
    return nullptr;
}

}  // namespace vela
