// Where a model that sets its run up at the first evaluation (mrfc, mrfch) stands between prepare
// and teardown: before any prepare or after teardown, prepared, running, or refused. A refused run
// is one whose first evaluation found parameters it cannot serve; it stays refused until the next
// prepare.
#ifndef ORMEL_FRAMEWORK_DEFERRED_RUN_HPP
#define ORMEL_FRAMEWORK_DEFERRED_RUN_HPP

namespace ormel::dravik {

class deferred_run {
public:
    // Teardown, and the start of every prepare: no run until arm().
    void stop() { state_ = state::none; }
    // The end of a successful prepare: the next evaluation sets the run up.
    void arm() { state_ = state::prepared; }
    // False before a prepare, after teardown and once the run was refused.
    bool can_evaluate() const { return state_ == state::prepared || state_ == state::running; }
    // Calls set_up() at the first evaluation after arm() and answers whether the run may go on: false
    // when set_up() refused it (now or at an earlier evaluation). The run counts as refused while
    // set_up() is working, so memory running out half-way through it does not leave a later
    // evaluation running on buffers that were never sized.
    template <class SetUp>
    bool start_once(SetUp set_up) {
        if (state_ == state::prepared) {
            state_ = state::refused;
            if (!set_up()) return false;
            state_ = state::running;
        }
        return state_ == state::running;
    }

private:
    enum class state { none, prepared, running, refused };
    state state_ = state::none;
};

}  // namespace ormel::dravik

#endif
