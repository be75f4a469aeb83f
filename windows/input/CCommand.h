// Commands: what a control runs when the user triggers it. The control that
// is given a command owns it and deletes it when it is replaced or when the
// control goes; a command only points at its object or argument.
#pragma once

class CCommand
{
public:
    virtual ~CCommand() {}
    virtual void Execute() = 0;
    // Whether the command may run now; meaningful only when
    // GetHasCanExecuteFunction answers true.
    virtual bool GetCanExecute() { return true; }
    virtual bool GetHasCanExecuteFunction() { return false; }
    virtual bool CanExecute() { return false; }
};

// Runs a member function of an object; an optional second member tells
// whether it may run.
template <class T> class CObjectFunctionCommand : public CCommand
{
public:
    typedef void (T::*ExecuteMember)();
    typedef bool (T::*CanExecuteMember)();

    CObjectFunctionCommand(T* object, ExecuteMember execute, CanExecuteMember canExecute = nullptr)
        : m_pObject(object), m_Execute(execute), m_CanExecute(canExecute)
    {
    }
    void Execute() override { (m_pObject->*m_Execute)(); }
    bool GetCanExecute() override { return m_CanExecute ? (m_pObject->*m_CanExecute)() : true; }
    bool GetHasCanExecuteFunction() override { return m_CanExecute != nullptr; }

private:
    T* m_pObject;                  // not owned
    ExecuteMember m_Execute;       // run by Execute
    CanExecuteMember m_CanExecute; // null: always available
};

// Calls a free function with a stored argument.
template <class T> class CFunctionLParamCommand : public CCommand
{
public:
    typedef void (*Function)(T);

    CFunctionLParamCommand(Function function, T argument) : m_Function(function), m_Argument(argument) {}
    void Execute() override { m_Function(m_Argument); }

private:
    Function m_Function; // run by Execute
    T m_Argument;        // passed to it; not owned
};

// One member answers both questions: called with the execute argument it
// acts, called with the can-execute argument it only tells whether it could.
template <class T, class A> class CObjectFunctionCanExecuteLParamCommand : public CCommand
{
public:
    typedef bool (T::*Member)(A);

    CObjectFunctionCanExecuteLParamCommand(T* object, A executeArgument, Member member, A canExecuteArgument)
        : m_pObject(object), m_ExecuteArgument(executeArgument), m_CanExecuteArgument(canExecuteArgument),
          m_Member(member)
    {
    }
    void Execute() override { (m_pObject->*m_Member)(m_ExecuteArgument); }
    bool GetCanExecute() override { return (m_pObject->*m_Member)(m_CanExecuteArgument); }
    bool GetHasCanExecuteFunction() override { return true; }

private:
    T* m_pObject;           // not owned
    A m_ExecuteArgument;    // passed when running
    A m_CanExecuteArgument; // passed when asking
    Member m_Member;
};
