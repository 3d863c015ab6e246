/*
Updated Stored Procedure 2.00 
*/
create procedure save_answered_question
    @full_name varchar(50),
    @assessment_id varchar(100),
    @major_section integer,
    @minor_section integer,
    @question_number integer,
    @version integer
as
if not exists (select * from assessors
                where assessment_id = @assessment_id
                  and major_section = @major_section
                  and minor_section = @minor_section
                  and question_number = @question_number
                  and version = @version)
begin
    insert into assessors (full_name, assessment_id, major_section, minor_section,
                           question_number, version)
    values (@full_name, @assessment_id, @major_section, @minor_section,
            @question_number, @version)
end
else
begin
    update assessors
       set full_name = @full_name,
           version = @version
     where assessment_id = @assessment_id
       and major_section = @major_section
       and minor_section = @minor_section
       and question_number = @question_number
end
