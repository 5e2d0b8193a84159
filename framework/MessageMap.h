#pragma once

// Message tables. Each window class (and the application class) keeps a static
// array of entries; lookup runs through it in order and the first matching entry
// handles the message. A class calls the dispatch helpers from its overrides of
// OnWndMsg and OnCmdMsg and falls back to its base class when they answer false:
//
//   const MessageEntry<CMyView> CMyView::s_messages[] = {
//       OnRegisteredMessage(&g_nMyMsg, &CMyView::OnMyMsg),
//       OnMessage(WM_TIMER, &CMyView::OnTimer),
//       OnCommand(1028, &CMyView::OnApply),
//       OnCommandState(ID_X, &CMyView::OnUpdateX),
//   };
//   bool CMyView::OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r)
//   {
//       return DispatchFromTable(this, s_messages, m, w, l, r) || CFormView::OnWndMsg(m, w, l, r);
//   }
//   bool CMyView::OnCmdMsg(UINT id, CCmdUI* state)
//   {
//       return DispatchCommandFromTable(this, s_messages, id, state) || CFormView::OnCmdMsg(id, state);
//   }
//
// Handlers declared in a base class may be named through the derived class; the
// entry converts. The overrides go after the table's definition (in the .cpp), where
// its size is known.
#include "framework/CCmdUI.h"
#include "platform/Types.h"

#include <span>
#include <type_traits>

enum class MessageEntryKind { Message, RegisteredMessage, Command, CommandState };

template <class T>
struct MessageEntry {
    using MessageHandler = LRESULT (T::*)(WPARAM, LPARAM);
    using CommandHandler = void (T::*)();
    using StateHandler = void (T::*)(CCmdUI*);

    MessageEntryKind kind = MessageEntryKind::Message;
    UINT message = 0;                 // Message
    const UINT* registered = nullptr; // RegisteredMessage: read at lookup, as it is known only at run time
    UINT id = 0;                      // Command, CommandState
    MessageHandler onMessage = nullptr;
    CommandHandler onCommand = nullptr;
    StateHandler onState = nullptr;   // null: an empty state entry (the command stays enabled)

    MessageEntry() = default;

    template <class Base>
        requires(std::is_base_of_v<Base, T> && !std::is_same_v<Base, T>)
    MessageEntry(const MessageEntry<Base>& base)
        : kind(base.kind), message(base.message), registered(base.registered), id(base.id),
          onMessage(base.onMessage), onCommand(base.onCommand), onState(base.onState)
    {
    }
};

template <class T>
MessageEntry<T> OnMessage(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    MessageEntry<T> entry;
    entry.kind = MessageEntryKind::Message;
    entry.message = message;
    entry.onMessage = handler;
    return entry;
}

template <class T>
MessageEntry<T> OnRegisteredMessage(const UINT* message, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    MessageEntry<T> entry;
    entry.kind = MessageEntryKind::RegisteredMessage;
    entry.registered = message;
    entry.onMessage = handler;
    return entry;
}

// A command: a menu item, an accelerator, or a push button's click (by its control id).
template <class T>
MessageEntry<T> OnCommand(UINT id, void (T::*handler)())
{
    MessageEntry<T> entry;
    entry.kind = MessageEntryKind::Command;
    entry.id = id;
    entry.onCommand = handler;
    return entry;
}

template <class T>
MessageEntry<T> OnCommandState(UINT id, void (T::*handler)(CCmdUI*))
{
    MessageEntry<T> entry;
    entry.kind = MessageEntryKind::CommandState;
    entry.id = id;
    entry.onState = handler;
    return entry;
}

// Runs the first Message or RegisteredMessage entry for `message`; false when none.
template <class T>
bool DispatchFromTable(T* self, std::span<const MessageEntry<std::type_identity_t<T>>> table,
                       UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    for (const MessageEntry<T>& entry : table) {
        const bool matches =
            (entry.kind == MessageEntryKind::Message && entry.message == message) ||
            (entry.kind == MessageEntryKind::RegisteredMessage && entry.registered &&
             *entry.registered != 0 && *entry.registered == message);
        if (matches && entry.onMessage) {
            const LRESULT value = (self->*entry.onMessage)(wParam, lParam);
            if (result)
                *result = value;
            return true;
        }
    }
    return false;
}

// With `state` null, runs the first Command entry for `id`; with a state, the first
// CommandState entry. False when none.
template <class T>
bool DispatchCommandFromTable(T* self, std::span<const MessageEntry<std::type_identity_t<T>>> table,
                              UINT id, CCmdUI* state)
{
    const MessageEntryKind wanted = state ? MessageEntryKind::CommandState : MessageEntryKind::Command;
    for (const MessageEntry<T>& entry : table) {
        if (entry.kind != wanted || entry.id != id)
            continue;
        if (state) {
            if (entry.onState)
                (self->*entry.onState)(state);
            return true;
        }
        if (entry.onCommand) {
            (self->*entry.onCommand)();
            return true;
        }
    }
    return false;
}
